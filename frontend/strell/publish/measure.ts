// The pixel size of a picture or video the user attached, read from the file itself in the
// page; nothing within 1.6 s, or a zero size, gives no answer.
import { releaseProbeVideo } from '../../lib/media/releaseProbeVideo.ts';
import { MEASURE_TIMEOUT_MS, is_video_file } from './composerFacts.ts';

export function measure_dimensions(file: File): Promise<{ width: number; height: number } | null> {
  return new Promise((resolve) => {
    let url: string;
    try {
      url = URL.createObjectURL(file);
    } catch {
      resolve(null);
      return;
    }
    let done = false;
    let cleanUp = () => undefined as void;
    const finish = (width: number, height: number) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      cleanUp();
      URL.revokeObjectURL(url);
      resolve(width > 0 && height > 0 ? { width, height } : null);
    };
    const timer = setTimeout(() => finish(0, 0), MEASURE_TIMEOUT_MS);
    if (is_video_file(file)) {
      const video = document.createElement('video');
      video.muted = true;
      video.playsInline = true;
      video.preload = 'metadata';
      video.onloadedmetadata = () => finish(video.videoWidth, video.videoHeight);
      video.onerror = () => finish(0, 0);
      cleanUp = () => {
        video.onloadedmetadata = null;
        video.onerror = null;
        releaseProbeVideo(video);
      };
      video.src = url;
    } else {
      const image = new Image();
      image.onload = () => finish(image.naturalWidth, image.naturalHeight);
      image.onerror = () => finish(0, 0);
      cleanUp = () => {
        image.onload = null;
        image.onerror = null;
      };
      image.src = url;
    }
  });
}
