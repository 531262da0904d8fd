// The carving thread's one decoder: created for a new candidate, found again by its ticket, freed
// when replaced, released or when the thread ends.
#include <gtest/gtest.h>

#include <thread>

#include "carve/candidate_decoder.h"

namespace {

// Number of states created and not yet freed, summed over threads. A plain int is enough because
// the one test that uses a second thread joins it before reading the count.
int live = 0;
void *make_counter() {
  live++;
  return new int(0);
}
void free_counter(void *p) {
  live--;
  delete static_cast<int *>(p);
}
const candidate_decoder_ops counter_ops = {make_counter, free_counter};
// The same two functions as counter_ops in a second table. Lookups with it must miss, so a ticket
// belongs to the table it was created with and not to the functions in it.
const candidate_decoder_ops other_ops = {make_counter, free_counter};
// Create returns null without raising live, so a call of free_counter for such a candidate would
// leave the count one too low for the checks that follow.
const candidate_decoder_ops failing_ops = {[]() -> void * { return nullptr; }, free_counter};

TEST(CandidateDecoder, TicketFindsTheSameStateUntilReleased) {
  uint64_t ticket = 0;
  auto *state = static_cast<int *>(candidate_decoder(&ticket, &counter_ops));
  ASSERT_NE(state, nullptr);
  EXPECT_NE(ticket, 0u);
  *state = 42;
  EXPECT_EQ(candidate_decoder(&ticket, &counter_ops), state);
  EXPECT_EQ(candidate_decoder(&ticket, &other_ops), nullptr); // another format's ticket space
  candidate_decoder_release(ticket);
  EXPECT_EQ(live, 0);
  EXPECT_EQ(candidate_decoder(&ticket, &counter_ops), nullptr);
  candidate_decoder_release(ticket); // twice: nothing
  candidate_decoder_release(0);
}

TEST(CandidateDecoder, ANewCandidateReplacesAnAbandonedOne) {
  uint64_t first = 0, second = 0;
  ASSERT_NE(candidate_decoder(&first, &counter_ops), nullptr);
  ASSERT_NE(candidate_decoder(&second, &counter_ops), nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(live, 1); // the abandoned candidate's decoder is gone
  EXPECT_EQ(candidate_decoder(&first, &counter_ops), nullptr);
  candidate_decoder_release(first); // stale ticket: the second stays
  // Passing the ticket by address finds the existing state here; a new candidate is made when the
  // ticket is 0, as the two calls at the top do.
  EXPECT_NE(candidate_decoder(&second, &counter_ops), nullptr);
  candidate_decoder_release(second);
  EXPECT_EQ(live, 0);
}

TEST(CandidateDecoder, FailedCreateGivesATicketAndNoState) {
  uint64_t ticket = 0;
  EXPECT_EQ(candidate_decoder(&ticket, &failing_ops), nullptr);
  EXPECT_NE(ticket, 0u);
  // The ticket stays valid as a mark of the failed candidate: asking again still gives null.
  EXPECT_EQ(candidate_decoder(&ticket, &failing_ops), nullptr);
}

TEST(CandidateDecoder, EachThreadHasItsOwnAndFreesItAtExit) {
  uint64_t mine = 0;
  ASSERT_NE(candidate_decoder(&mine, &counter_ops), nullptr);
  std::thread t([] {
    uint64_t theirs = 0;
    EXPECT_NE(candidate_decoder(&theirs, &counter_ops), nullptr);
  });
  t.join();
  // The thread's own decoder had raised live to 2. It is back at 1 after the join because the end
  // of the thread freed that decoder, while the one of this thread is untouched.
  EXPECT_EQ(live, 1);
  EXPECT_NE(candidate_decoder(&mine, &counter_ops), nullptr);
  candidate_decoder_release(mine);
  EXPECT_EQ(live, 0);
}

} // namespace
