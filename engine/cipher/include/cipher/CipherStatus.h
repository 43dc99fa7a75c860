// Results of the block cipher's operations and the texts that name each misuse.
#pragma once

namespace kx::cipher {

// Every operation returns 0 or a count on success and one of these (negative) on misuse.
enum CipherStatus : int {
  kCipherOk = 0,
  kEmptyKey = -1,          // key setup without a key (null or zero length)
  kBadKeyLength = -2,      // key length not 16, 24 or 32
  kBadBlockLength = -3,    // block size not 16, 24 or 32
  kNotInitialized = -4,    // any other operation before a successful key setup
  kNotBlockMultiple = -5,  // data length 0 or not a multiple of the block size
  kBadMode = -6,           // mode other than 0, 1, 2
  kBadArgument = -7,       // a null buffer, or an output buffer too small
};

// The fixed text of a status ("Empty key", "Object not Initialized", ...); "" for kCipherOk
// and for counts; never null.
const char* CipherErrorText(int status);

}  // namespace kx::cipher
