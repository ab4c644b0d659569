// Generated inputs for the micro-benchmarks: env text shaped like real files
// (mixed-case keys built from common words, quoted values, spacing, comments,
// blank lines, about 5% repeated keys), deterministic for a seed.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace varsmith::bench {

// Builds a key from two to four words picked from the list below, each followed by '_', then the
// caller's serial; nine keys in ten are upper-cased.
inline std::string make_key(std::mt19937_64& rng, std::size_t serial) {
  static const char* const kWords[] = {
      "app",     "api",      "auth",   "aws",     "backend", "bucket", "cache",    "cluster",
      "config",  "database", "db",     "debug",   "deploy",  "email",  "endpoint", "feature",
      "gateway", "host",     "http",   "kafka",   "key",     "log",    "mail",     "max",
      "metrics", "node",     "oauth",  "pool",    "port",    "proxy",  "queue",    "redis",
      "region",  "retry",    "secret", "service", "session", "smtp",   "timeout",  "token",
      "url",     "user",     "worker", "zone"};
  constexpr std::size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
  std::string key;
  std::size_t parts = 2 + rng() % 3;
  for (std::size_t i = 0; i < parts; ++i) {
    key += kWords[rng() % kCount];
    key += '_';
  }
  // About one key in a thousand gets a fixed prefix ahead of its words, a key with bytes that the
  // a–z upper-casing below leaves alone.
  if (rng() % 1000 == 0)
    key =
        "stra\xC3\x9F"
        "e_" +
        key;
  // Words never end in a digit, so the serial after the last '_' keeps keys with different serials
  // distinct.
  key += std::to_string(serial);
  if (rng() % 10 != 0) {
    for (char& c : key) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  return key;
}

inline std::string make_value(std::mt19937_64& rng) {
  // Five cases: a port-sized number, a boolean, a URL, and twenty hex digits for both 3 and 4, so
  // two values in five are hex.
  switch (rng() % 5) {
    case 0:
      return std::to_string(rng() % 65536);
    case 1:
      return rng() % 2 ? "true" : "false";
    case 2:
      return "https://db.internal:" + std::to_string(rng() % 9999) + "/app";
    default: {
      static const char kHex[] = "0123456789abcdef";
      std::string v(20, '0');
      for (char& c : v) c = kHex[rng() % 16];
      return v;
    }
  }
}

struct EnvText {
  std::string text;
  std::vector<std::string> keys;  // distinct, in file order
};

/// About `lines` lines of env text.
inline EnvText make_env(std::size_t lines, std::uint64_t seed = 1) {
  std::mt19937_64 rng(seed);
  EnvText env;
  env.text.reserve(lines * 40);
  for (std::size_t i = 0; env.keys.size() + i < lines; ++i) {
    // One pick sets each line's shape: below 3 a comment goes before it, 3–4 a blank line, 95 and
    // up a repeat of an earlier key (a new key while none exist yet), 7 in the last digit a quoted
    // value, 8 spaces around '='.
    unsigned pick = rng() % 100;
    if (pick < 3) env.text += "# a comment about the next key\n";
    if (pick >= 3 && pick < 5) env.text += "\n";
    std::string key;
    if (pick >= 95 && !env.keys.empty()) {
      key = env.keys[rng() % env.keys.size()];
    } else {
      key = make_key(rng, env.keys.size());
      env.keys.push_back(key);
    }
    std::string value = make_value(rng);
    if (pick % 10 == 7) value = "\"" + value + "\"";
    env.text += key + (pick % 10 == 8 ? " = " : "=") + value + "\n";
  }
  return env;
}

}  // namespace varsmith::bench
