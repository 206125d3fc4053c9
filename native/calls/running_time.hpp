#pragma once
// The running time at which a sender's buffer is stamped.
#include <gst/gst.h>

#include <optional>

namespace quorlen::calls {

// The element's running time now, or nothing until it plays. While a pipeline starts, its
// elements are given the clock before their base time; a time read in between is the clock's
// own (hours ahead of the pipeline), and a sender stamped from it never sends at all.
std::optional<GstClockTime> playing_running_time(GstElement* element);

}  // namespace quorlen::calls
