// The script interface the desktop shell injects at document start.
export interface ShellWindow {
  close(): Promise<void>;
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  startDragging(): Promise<void>;
  isMaximized(): Promise<boolean>;
  /** Zooms the whole page as browser zoom does; only the interface scales are taken. */
  setPageZoom(level: number): Promise<void>;
}

/** A file of the video cache by its path, or a canvas media file by its identifiers. */
export type MediaAddressRequest = { path: string } | { workspaceId: string; mediaId: string; mimeType: string };

export interface ShellBridge {
  invoke(name: string, args?: unknown, options?: { headers?: Record<string, string>; answer?: 'bytes' }): Promise<unknown>;
  convertFileSrc(path: string, protocol?: string): string;
  /** The player's http address of a media file on disk; rejects with the shell's sentence. */
  mediaAddress(request: MediaAddressRequest): Promise<unknown>;
  /** Subscribes to a topic of the shell's events; answers the unsubscribe. Older shells lack it. */
  listen?(topic: string, handler: (event: unknown) => void): () => void;
  window: ShellWindow;
}

declare global {
  interface Window {
    __QUORLEN_DESKTOP__?: unknown;
    __QUORLEN__?: ShellBridge;
  }
}

/** The marker the shell reads to let a press on the header move the window. */
export const DRAG_REGION_ATTRIBUTE = 'data-quorlen-drag-region';

function shellWindow(): Window | undefined {
  return typeof window === 'undefined' ? undefined : window;
}

export function isDesktopShell(): boolean {
  return Boolean(shellWindow()?.__QUORLEN_DESKTOP__);
}

export function shellBridge(): ShellBridge {
  const bridge = shellWindow()?.__QUORLEN__;
  if (!bridge) throw 'The desktop command channel is not available.';
  return bridge;
}
