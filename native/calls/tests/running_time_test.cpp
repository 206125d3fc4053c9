#include "calls/running_time.hpp"

#include <gst/gst.h>
#include <gtest/gtest.h>

namespace quorlen::calls {
namespace {

TEST(SenderRunningTime, NothingUntilTheElementPlaysThenThePipelinesOwn) {
  gst_init(nullptr, nullptr);
  GstElement* pipeline = gst_parse_launch("appsrc name=source is-live=true ! fakesink async=false", nullptr);
  ASSERT_NE(pipeline, nullptr);
  GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
  // A starting pipeline hands out its clock before the base time: read then, the clock's own
  // time came back, hours ahead of the pipeline.
  GstClock* clock = gst_system_clock_obtain();
  gst_element_set_clock(source, clock);
  EXPECT_EQ(playing_running_time(source), std::nullopt);
  gst_element_set_clock(source, nullptr);

  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND);
  const auto now = playing_running_time(source);
  ASSERT_TRUE(now.has_value());
  EXPECT_LT(*now, 5 * GST_SECOND);

  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(clock);
  gst_object_unref(source);
  gst_object_unref(pipeline);
}

}  // namespace
}  // namespace quorlen::calls
