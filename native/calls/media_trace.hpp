#pragma once
// Timing lines for a call's media, for finding where its delay goes: written only where the
// environment variable QUORLEN_CALL_TRACE names a file. Each line starts with the wall clock in
// milliseconds since the epoch, the clock a page reads as `performance.timeOrigin +
// performance.now()`, so the lines line up with what the pages time.
#include <gst/gst.h>

#include <string_view>

namespace quorlen::calls::trace {

// Whether lines are written at all (read once).
bool enabled();
// One line: the wall clock, then `text`.
void line(std::string_view text);
// Traces every RTP packet (not RTCP) that crosses `pad`: its payload type, sequence number and
// timestamp, and the buffer's time; `where` names the place. Nothing when tracing is off.
void rtp_at(GstPad* pad, const char* where);
// Traces the packets that reach the network, at every ICE sink inside `bin` not traced yet.
void network_sinks(GstBin* bin);

}  // namespace quorlen::calls::trace
