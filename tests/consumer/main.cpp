// Builds the chains of its arguments and prints one walk of five steps
// through the first of them, checked against copies of four words or more.
#include <cstdio>
#include <string>

#include "chain/chain.h"
#include "chain/walk.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::string text;
  for (int i = 1; i < argc; ++i) text += (i > 1 ? " " : "") + std::string(argv[i]);
  const zorvend::Chains chains = zorvend::gen_chains(text, {.reverse = true, .max_copy = 3});
  const zorvend::Plan plan = zorvend::plan_walk(
      chains, {.min_steps = 5, .max_steps = 5, .through = std::string(argv[1]), .max_copy = 3});
  const zorvend::Phrase made = zorvend::walk(chains, plan, zorvend::random_source());
  if (!made.words) return 1;
  std::puts(zorvend::norm(*made.words).c_str());
}
