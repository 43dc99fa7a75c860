// Base64 with the standard alphabet and "=" padding, broken into mail lines: every full line of
// 76 characters is followed by CR LF, a last shorter line is not. 57 input bytes make one full
// line, so pieces whose size is a multiple of 57 can be encoded one after another and sent as
// they come without changing the text.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::mailer {

inline constexpr size_t kBase64LineChars = 76;
inline constexpr size_t kBase64LineBytes = 57;

// Characters Base64Encode writes for n input bytes, line breaks included.
size_t Base64EncodedSize(size_t n);

// Encodes n bytes of in into out (capacity cap). Returns the count written, or -1 when cap is
// smaller than Base64EncodedSize(n) (nothing is written then). No terminating NUL.
long Base64Encode(const uint8_t* in, size_t n, char* out, size_t cap);

}  // namespace kx::mailer
