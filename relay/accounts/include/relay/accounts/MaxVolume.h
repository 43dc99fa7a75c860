// The maximum-volume answer for accounts whose trade servers do not compute it: the contract
// parameters the relay caches per account and the arithmetic of the answer.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kx::relay {

// Margin of one contract for one hedge flag: rates and fixed amounts per lot, for long
// (10161, 10017) and short (10162, 10018) positions.
struct MarginRecord {
  std::string contract;
  double longRate = 0, longFixed = 0, shortRate = 0, shortFixed = 0;
};

// Commission of one product: rate (10361) and fixed amount per lot (10360).
struct CommissionRecord {
  std::string product;
  double rate = 0, fixed = 0;
};

// A contract the client's contract query reported, with its size (10140).
struct ContractSize {
  std::string contract;
  int size = 0;
};

// The client's last maximum-volume request.
struct VolumeRequest {
  std::string id;        // 10908
  std::string exchange;  // 10030
  std::string contract;  // 10035
  std::string hedge;     // 10036
  std::string direction; // 10038
  double price = 0;      // 10058
};

// The product of a contract code: one leading letter when the second character is a digit,
// two when the third is, else the whole code.
std::string ProductOf(std::string_view contract);

// Lots that funds buy at price: funds / (fixed commission + size * price * (commission rate +
// margin rate) + fixed margin), rounded down. Never negative and never above INT32_MAX; a
// cost per lot that is not a positive finite number, or funds that are not finite, give 0.
int32_t MaxVolumeOf(double funds, int size, double price, double commissionRate, double commissionFixed,
                    double marginRate, double marginFixed);

// A decimal number as the wire carries it ("12", "-3.5", "1e3"); false for anything else,
// including an empty text, trailing bytes and values that are not finite.
bool ParseNumber(std::string_view text, double* out);

}  // namespace kx::relay
