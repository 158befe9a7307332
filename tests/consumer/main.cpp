// Builds the chain of its arguments and prints one walk of five steps.
#include <cstdio>
#include <string>

#include "chain/chain.h"

int main(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) text += (i > 1 ? " " : "") + std::string(argv[i]);
  const zorvend::Chain chain = zorvend::gen(text);
  const auto words = zorvend::say(chain, 5, zorvend::random_source());
  if (!words) return 1;
  std::puts(zorvend::norm(*words).c_str());
}
