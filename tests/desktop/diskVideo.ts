// Videos played from disk in the desktop client: a seekable WebM made with the GStreamer
// libraries WebKitGTK brings, the page's memory, and a play with a seek to the middle.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type { WebDriver, WebElement } from 'selenium-webdriver';
import { root } from './desktop.ts';

/** Writes a VP8 WebM of about seconds × bitrate / 8 bytes (snow) and answers its bytes. */
export function makeVideo(path: string, seconds: number, bitrate: number): Buffer {
  execFileSync('python3', [resolve(root, 'bench/disk-video/make_video.py'), path, String(seconds), String(bitrate)], { stdio: 'inherit' });
  return readFileSync(path);
}

/** Resident memory of the page's web processes, in KiB. */
export function pageMemoryKiB(webProcesses: number[]): number {
  let total = 0;
  for (const pid of webProcesses) {
    const match = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    total += match ? Number(match[1]) : 0;
  }
  return total;
}

export interface Played {
  src: string;
  duration: number;
  time: number;
  ready: number;
  error: number | null;
}

/** Plays the video muted, seeks to the middle and answers where it stands once it has. */
export async function playAndSeekToMiddle(driver: WebDriver, video: WebElement): Promise<Played> {
  return (await driver.executeAsyncScript(
    `const [v, done] = arguments;
     const report = () => done({ src: v.currentSrc, duration: v.duration, time: v.currentTime, ready: v.readyState, error: v.error ? v.error.code : null });
     const failed = setTimeout(report, 25000);
     v.muted = true;
     v.play().then(() => {
       v.addEventListener('seeked', () => setTimeout(() => { clearTimeout(failed); report(); }, 500), { once: true });
       v.currentTime = v.duration / 2;
     }, () => { clearTimeout(failed); report(); });`,
    video,
  )) as Played;
}
