#include "calls/running_time.hpp"

namespace quorlen::calls {

std::optional<GstClockTime> playing_running_time(GstElement* element) {
  // An element's base time is set before it changes state, so once it plays, its base time
  // and its clock go together.
  GST_OBJECT_LOCK(element);
  GstClock* clock = GST_STATE(element) == GST_STATE_PLAYING && GST_ELEMENT_CLOCK(element)
                        ? GST_CLOCK(gst_object_ref(GST_ELEMENT_CLOCK(element)))
                        : nullptr;
  const GstClockTime base = GST_ELEMENT_CAST(element)->base_time;
  GST_OBJECT_UNLOCK(element);
  if (!clock) return std::nullopt;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  return now > base ? now - base : 0;
}

}  // namespace quorlen::calls
