// What the exchange-file tests share: the game encoding they write in, the outside tools they
// check files with, and random units for the round trips.
#pragma once

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "exchange/exchange.h"
#include "exchange/text_codec.h"
#include "support/test_support.h"

namespace exchange_testing {

inline std::unique_ptr<GameEncoding> Gbk() {
  return GameEncoding::Open("936");
}

inline std::string Tool(const std::string& name) {
  return testing_support::FindProgram(name);
}

// Some 60 units of random bytes, each byte as likely from `special` as any other value but NUL:
// distinct game texts, three in four translated and, with `remarks`, one in eight remarked.
inline std::vector<exchange::GameUnit> RandomUnits(std::mt19937& random, const std::string& special,
                                                   bool remarks) {
  auto text = [&](size_t maxLength) {
    std::string bytes(random() % maxLength + 1, ' ');
    for (char& c : bytes) {
      c = random() % 2 ? special[random() % special.size()] : static_cast<char>(random() % 255 + 1);
    }
    return bytes;
  };
  std::vector<exchange::GameUnit> units;
  std::vector<std::string> seen;
  for (int k = 0; k < 60; ++k) {
    std::string source = text(30);
    if (std::find(seen.begin(), seen.end(), source) != seen.end()) continue;
    seen.push_back(source);
    exchange::GameUnit unit{source, {}, {}};
    if (random() % 4 != 0) unit.translations.push_back(text(40));
    if (remarks && random() % 8 == 0) unit.remarks.push_back(text(10));
    units.push_back(unit);
  }
  return units;
}

}  // namespace exchange_testing
