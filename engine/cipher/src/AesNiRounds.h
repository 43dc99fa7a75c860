// AES rounds on the processor's AES instructions, for 16-byte blocks only.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kx::cipher::detail {

// True when the processor offers the AES instructions (checked once at run time).
bool AesNiAvailable();

// Builds the decryption schedule for the equivalent inverse cipher from the encryption
// schedule (both (rounds + 1) * 16 bytes).
void AesNiDecryptSchedule(const uint8_t* enc, int rounds, uint8_t* dec);

// `blocks` 16-byte blocks; in and out may be the same buffer.
void AesNiEncryptEcb(const uint8_t* enc, int rounds, const uint8_t* in, uint8_t* out, size_t blocks);
void AesNiDecryptEcb(const uint8_t* dec, int rounds, const uint8_t* in, uint8_t* out, size_t blocks);

}  // namespace kx::cipher::detail
