/*
 * Feeds PageLossPolicy made-up time points, so no test has to wait: a loss reloads the page unless
 * the last reload was under 60 seconds ago, when the user is asked instead. The policy remembers
 * that reload between calls, so the order of calls matters.
 */
#include "app/gtk/page_loss.hpp"

#include <gtest/gtest.h>

namespace quorlen::shell {
namespace {

using Action = PageLossPolicy::Action;
using std::chrono::seconds;

TEST(PageLoss, ReloadsOnceThenAsksWhileLossesComeSoon) {
  const auto start = PageLossPolicy::Clock::time_point{} + seconds(1000);
  const struct {
    const char* what;
    seconds after_start;
    Action action;
  } losses[] = {
      {"the first loss", seconds(0), Action::reload},
      {"a second one soon after", seconds(5), Action::ask},
      {"still within the time of the reload", seconds(59), Action::ask},
      {"long after the reload: a one-off again", seconds(60), Action::reload},
      {"and soon after that one", seconds(70), Action::ask},
  };
  // One policy serves all rows. Asking does not restart the time: the loss at 60 is measured from
  // the reload at 0.
  PageLossPolicy policy;
  for (const auto& loss : losses)
    EXPECT_EQ(policy.on_loss(start + loss.after_start), loss.action) << loss.what;
}

TEST(PageLoss, AReloadTheUserAskedForStartsTheTimeAgain) {
  const auto start = PageLossPolicy::Clock::time_point{} + seconds(1000);
  PageLossPolicy policy;
  EXPECT_EQ(policy.on_loss(start), Action::reload);
  EXPECT_EQ(policy.on_loss(start + seconds(50)), Action::ask);
  // Time now counts from 55: a loss at 100 is 45 seconds later and asks, one at 116 is 61 later
  // and reloads.
  policy.reloaded(start + seconds(55));
  EXPECT_EQ(policy.on_loss(start + seconds(100)), Action::ask);
  EXPECT_EQ(policy.on_loss(start + seconds(116)), Action::reload);
}

}  // namespace
}  // namespace quorlen::shell
