// A Chromium user in a desktop flow's call: signed in to the double by its session cookie, on
// the call test page (built by `tests/e2e/voice/vite.config.ts`).
import type { Browser, Page } from 'playwright-core';
import type { ServiceDouble } from '../../service-double/src/server.ts';
import type { DoubleUser } from '../../service-double/src/state.ts';

/** Fake capture devices, no permission prompt, and sound without a click. */
export const VOICE_GUEST_SWITCHES = [
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
  '--autoplay-policy=no-user-gesture-required',
];

/** A new context of `browser` signed in as `guest`, once the call test page is ready. */
export async function openVoiceGuest(browser: Browser, double: ServiceDouble, guest: DoubleUser): Promise<Page> {
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  const session = double.state.createSession(guest, 'Chromium', true);
  await context.addCookies([{ name: 'quorlen_session', value: session.token, url: double.url, httpOnly: true, secure: true, sameSite: 'Strict' }]);
  const page = await context.newPage();
  await page.goto(double.url);
  await page.locator('#ready[data-ready="true"]').waitFor();
  return page;
}
