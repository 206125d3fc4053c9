#!/usr/bin/env python3
"""Writes a seekable VP8 WebM of a given size for the disk-video flow and benchmark, through
the GStreamer libraries WebKitGTK already brings (no gst-launch or ffmpeg needed).

    make_video.py OUT.webm SECONDS [BITRATE_BITS_PER_SECOND]

Snow is all but incompressible, so the file's size is about SECONDS × BITRATE / 8, up to
about 4.5 MB a second, where the encoder stops growing its frames.
"""
import ctypes
import os
import sys

GST_STATE_NULL, GST_STATE_PLAYING = 1, 4
GST_MESSAGE_EOS, GST_MESSAGE_ERROR = 1 << 0, 1 << 1
GST_CLOCK_TIME_NONE = ctypes.c_uint64(0xFFFFFFFFFFFFFFFF)


def main() -> int:
    out, seconds = sys.argv[1], int(sys.argv[2])
    bitrate = int(sys.argv[3]) if len(sys.argv) > 3 else 40_000_000
    gst = ctypes.CDLL('libgstreamer-1.0.so.0')
    gst.gst_parse_launch.restype = ctypes.c_void_p
    gst.gst_parse_launch.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    gst.gst_element_get_bus.restype = ctypes.c_void_p
    gst.gst_element_get_bus.argtypes = [ctypes.c_void_p]
    gst.gst_element_set_state.argtypes = [ctypes.c_void_p, ctypes.c_int]
    gst.gst_bus_timed_pop_filtered.restype = ctypes.c_void_p
    gst.gst_bus_timed_pop_filtered.argtypes = [ctypes.c_void_p, ctypes.c_uint64, ctypes.c_int]
    gst.gst_init(None, None)
    frames = seconds * 25
    # Key frames every second, so that a seek lands near where it asks.
    description = (
        f'videotestsrc num-buffers={frames} pattern=snow ! video/x-raw,width=640,height=360,framerate=25/1 '
        f'! vp8enc target-bitrate={bitrate} deadline=1 cpu-used=16 max-quantizer=8 keyframe-max-dist=25 '
        f'! webmmux ! filesink location="{out}"'
    )
    pipeline = gst.gst_parse_launch(description.encode(), None)
    if not pipeline:
        print('the pipeline could not be built', file=sys.stderr)
        return 1
    bus = gst.gst_element_get_bus(pipeline)
    gst.gst_element_set_state(pipeline, GST_STATE_PLAYING)
    gst.gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE, GST_MESSAGE_EOS | GST_MESSAGE_ERROR)
    gst.gst_element_set_state(pipeline, GST_STATE_NULL)
    # An error ends the wait too; a file that ends early is what it leaves behind.
    written = os.path.getsize(out) if os.path.exists(out) else 0
    return 0 if written > 0 else 1


if __name__ == '__main__':
    sys.exit(main())
