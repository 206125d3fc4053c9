// The player and the viewer load on first use, in chunks of their own.
import type { Component } from 'svelte';

export type VideoPlayerComponent = typeof import('./VideoPlayer.svelte').default;
export type PhotoViewerComponent = typeof import('./PhotoViewer.svelte').default;

let player: Promise<VideoPlayerComponent> | null = null;
let viewer: Promise<PhotoViewerComponent> | null = null;

function once<T extends Component<never>>(load: () => Promise<{ default: T }>): Promise<T> {
  return load().then((module) => module.default);
}

export function loadVideoPlayer(): Promise<VideoPlayerComponent> {
  player ??= once(() => import('./VideoPlayer.svelte'));
  // A failed load is tried again on the next use.
  player.catch(() => (player = null));
  return player;
}

export function loadPhotoViewer(): Promise<PhotoViewerComponent> {
  viewer ??= once(() => import('./PhotoViewer.svelte'));
  viewer.catch(() => (viewer = null));
  return viewer;
}
