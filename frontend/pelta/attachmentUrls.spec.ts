import { describe, expect, it } from 'vitest';
import { AttachmentUrlCache } from './attachmentUrls.ts';

describe('attachment URL cache', () => {
  it('keeps a URL while the signature holds and replaces and revokes it when it changes', () => {
    let made = 0;
    const revoked: string[] = [];
    const cache = new AttachmentUrlCache({ create: () => `blob:${++made}`, revoke: (url) => revoked.push(url) });
    const file = { id: 'f', name: 'a.png', mimeType: 'image/png', size: 3, blob: new Blob(['abc']) };
    expect(cache.url(file)).toBe('blob:1');
    expect(cache.url({ ...file, blob: new Blob(['xyz']) })).toBe('blob:1');
    expect(cache.url({ ...file, name: 'b.png' })).toBe('blob:2');
    expect(revoked).toEqual(['blob:1']);
    cache.release([file, { id: 'unknown' }]);
    expect(revoked).toEqual(['blob:1', 'blob:2']);
    expect(cache.url(file)).toBe('blob:3');
    cache.clear();
    expect(revoked).toEqual(['blob:1', 'blob:2', 'blob:3']);
  });
});
