import { describe, expect, it } from 'vitest';
import { ProfileEditorForm, editorFieldError } from './profileEditor.svelte.ts';
import { lastUpdated, websiteLink, initialOf } from './profileFacts.ts';

const blank = { nickname: 'Ada', description: '', headline: '', pronouns: '', location: '', status: '', website: '' };

function previews() {
  let n = 0;
  const revoked: string[] = [];
  return { revoked, create: () => `blob:p/${++n}`, revoke: (url: string) => revoked.push(url) };
}

const image = (bytes: number, type = 'image/png') => new File([new Uint8Array(bytes)], 'x.png', { type });

describe('profile editor', () => {
  it.each([
    [{ nickname: '   ' }, 'Nickname must be 1–64 characters.'],
    // The editor reports pronouns before location, unlike the save's own order.
    [{ pronouns: 'p'.repeat(49), location: 'l'.repeat(81) }, 'Pronouns must be 48 characters or less.'],
    [{ website: '   ' }, null],
    [{ website: 'www.example.com' }, 'Website must start with https:// or http://.'],
  ])('%j → %s', (fields, error) => {
    expect(editorFieldError({ ...blank, ...fields })).toBe(error);
  });

  it('keeps the earlier picture when a second one is refused, and a removed new picture stays removed', () => {
    const urls = previews();
    const published = { avatarUrl: 'blob:published' } as never;
    const form = new ProfileEditorForm(published, 'ada', urls);
    expect(form.shown('avatar')).toEqual({ url: 'blob:published', fresh: false });
    expect(form.choose('avatar', image(10))).toBe(true);
    expect(form.choose('avatar', image(5 * 1024 * 1024))).toBe(false);
    expect(form.error).toBe('Avatar must be 4 MB or smaller.');
    expect(form.shown('avatar')).toEqual({ url: 'blob:p/1', fresh: true });
    expect(form.choose('banner', image(10, 'text/plain'))).toBe(false);
    expect(form.error).toBe('Banner must be an image.');
    form.remove('avatar');
    expect(form.shown('avatar')).toBeNull();
    expect(urls.revoked).toEqual(['blob:p/1']);
    expect(form.changes()).toMatchObject({ avatar: null, nickname: 'ada' });
    expect(form.changes()).not.toHaveProperty('banner');
  });

  it('derives the page facts', () => {
    expect(websiteLink('https://ada.example/')).toEqual({ href: 'https://ada.example/', text: 'ada.example' });
    expect(websiteLink('https://u:p@ada.example/')).toBeNull();
    expect(lastUpdated(undefined)).toBe('Not published yet');
    expect(initialOf('😀 smile')).toBe('😀');
    expect(initialOf('   ')).toBe('?');
  });
});
