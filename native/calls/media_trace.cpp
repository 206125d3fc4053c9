/*
 * Appends a line of text to a trace file for each RTP packet seen at a probed pad. A pad probe
 * passes single buffers or whole lists to a helper that maps each buffer, decodes its RTP header
 * and hands the formatted text to the shared writer. The file is opened on first use and kept
 * open, and its mutex keeps lines from different streaming threads whole. With no file open, no
 * probe is installed.
 */
#include "calls/media_trace.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace quorlen::calls::trace {

namespace {

struct TraceFile {
  std::mutex mutex;
  std::FILE* file = nullptr;
  TraceFile() {
    const char* path = std::getenv("QUORLEN_CALL_TRACE");
    // An unset or empty variable and a failed open all leave `file` null, which turns tracing off.
    if (path && *path) file = std::fopen(path, "a");
  }
};

TraceFile& trace_file() {
  static TraceFile instance;
  return instance;
}

// The RTP header's fields, unencrypted in SRTP too; false for RTCP (payload types 72–76 with
// the marker bit, as RFC 5761 tells them apart) and for anything too short.
bool rtp_fields(const std::uint8_t* data, std::size_t size, unsigned& pt, unsigned& seq,
                std::uint32_t& timestamp) {
  if (size < 12 || (data[0] >> 6) != 2) return false;
  const unsigned type = data[1] & 0x7f;
  // An RTCP sender report has 200 in this byte, and 200 & 0x7f is 72, so it is refused here.
  if (type >= 72 && type <= 76) return false;
  pt = type;
  // Header fields are big-endian: bytes 0x01 0x02 give sequence 258.
  seq = static_cast<unsigned>(data[2]) << 8 | data[3];
  timestamp = static_cast<std::uint32_t>(data[4]) << 24 |
              static_cast<std::uint32_t>(data[5]) << 16 | static_cast<std::uint32_t>(data[6]) << 8 |
              data[7];
  return true;
}

void trace_buffer(const char* where, GstBuffer* buffer) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  unsigned pt = 0, seq = 0;
  std::uint32_t timestamp = 0;
  if (rtp_fields(map.data, map.size, pt, seq, timestamp)) {
    char text[160];
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    std::snprintf(text, sizeof text, "%s pt=%u seq=%u ts=%u pts=%lld bytes=%zu", where, pt, seq,
                  timestamp, GST_CLOCK_TIME_IS_VALID(pts) ? static_cast<long long>(pts) : -1LL,
                  map.size);
    line(text);
  }
  gst_buffer_unmap(buffer, &map);
}

GstPadProbeReturn on_rtp(GstPad*, GstPadProbeInfo* info, gpointer where) {
  const char* name = static_cast<const char*>(where);
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    for (guint i = 0; i < gst_buffer_list_length(list); ++i)
      trace_buffer(name, gst_buffer_list_get(list, i));
  } else if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
    trace_buffer(name, buffer);
  }
  return GST_PAD_PROBE_OK;
}

}  // namespace

bool enabled() { return trace_file().file != nullptr; }

void line(std::string_view text) {
  auto& trace = trace_file();
  if (!trace.file) return;
  const double wall_ms = static_cast<double>(g_get_real_time()) / 1000.0;
  std::lock_guard lock(trace.mutex);
  std::fprintf(trace.file, "%.3f %.*s\n", wall_ms, static_cast<int>(text.size()), text.data());
  std::fflush(trace.file);
}

void rtp_at(GstPad* pad, const char* where) {
  if (!enabled() || !pad) return;
  // Both types are needed, since a pad may carry packets singly or in lists. The probe keeps the
  // `where` pointer without copying it, so the text must outlive the probe; a string literal does.
  gst_pad_add_probe(
      pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      &on_rtp, const_cast<char*>(where), nullptr);
}

void network_sinks(GstBin* bin) {
  if (!enabled() || !bin) return;
  GstIterator* it = gst_bin_iterate_recurse(bin);
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    auto* element = GST_ELEMENT(g_value_get_object(&item));
    GstElementFactory* factory = gst_element_get_factory(element);
    // The mark on the element stops a repeated call from adding a second probe, which would log
    // each packet twice.
    if (factory && std::string_view(GST_OBJECT_NAME(factory)) == "nicesink" &&
        !g_object_get_data(G_OBJECT(element), "quorlen-traced")) {
      g_object_set_data(G_OBJECT(element), "quorlen-traced", GINT_TO_POINTER(1));
      GstPad* pad = gst_element_get_static_pad(element, "sink");
      rtp_at(pad, "network");
      gst_object_unref(pad);
    }
    // Drops the iterator's reference to this element before the value is filled again.
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
}

}  // namespace quorlen::calls::trace
