/*
 * Maps each negative CipherStatus to its fixed text.
 */
#include "cipher/CipherStatus.h"

namespace kx::cipher {

const char* CipherErrorText(int status) {
  switch (status) {
    case kEmptyKey: return "Empty key";
    case kBadKeyLength: return "Incorrect key length";
    case kBadBlockLength: return "Incorrect block length";
    case kNotInitialized: return "Object not Initialized";
    case kNotBlockMultiple: return "Data not multiple of Block Size";
    case kBadMode: return "Unknown cipher mode";
    case kBadArgument: return "Invalid buffer";
    // Success, positive counts and unknown negatives all get an empty string, never null.
    default: return "";
  }
}

}  // namespace kx::cipher
