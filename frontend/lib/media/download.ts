// Saving a blob the page already holds: through a link with the download attribute and a
// blob typed as plain bytes, so the file is never opened as a document in the page (a
// sender's HTML or SVG would run with the page's origin).

export const DOWNLOAD_TYPE = 'application/octet-stream';

export function downloadableBlob(blob: Blob): Blob {
  return blob.type === DOWNLOAD_TYPE ? blob : blob.slice(0, blob.size, DOWNLOAD_TYPE);
}

export interface DownloadPage {
  createObjectURL(blob: Blob): string;
  revokeObjectURL(url: string): void;
  /** Clicks a detached link; the link never enters the page. */
  click(link: { href: string; download: string }): void;
  later(run: () => void): void;
}

const browserPage: DownloadPage = {
  createObjectURL: (blob) => URL.createObjectURL(blob),
  revokeObjectURL: (url) => URL.revokeObjectURL(url),
  click: ({ href, download }) => {
    const link = document.createElement('a');
    link.href = href;
    link.download = download;
    link.rel = 'noopener';
    link.click();
  },
  // The browser reads the URL after the click returns.
  later: (run) => void setTimeout(run, 60_000),
};

export function saveBlob(blob: Blob, name: string, page: DownloadPage = browserPage): void {
  const url = page.createObjectURL(downloadableBlob(blob));
  try {
    page.click({ href: url, download: name.trim() === '' ? 'download' : name });
  } finally {
    page.later(() => page.revokeObjectURL(url));
  }
}
