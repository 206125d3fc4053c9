// The frame's own steps that every desktop flow needs: the sign-in screen, registering and
// signing in with real keys and clicks, and moving between areas.
import { By, type WebDriver } from 'selenium-webdriver';
import { click, control, type, until } from './controls.ts';

export interface Credentials {
  username: string;
  password: string;
}

/**
 * The area the signed-in frame shows, by the first level-2 heading of the shown area; an area
 * whose own page opens with a visually hidden heading (for assistive technology) counts too.
 */
export async function shownArea(driver: WebDriver): Promise<string | undefined> {
  for (const heading of await driver.findElements(By.css('main .area:not([hidden]) h2'))) {
    const hidden = /\bvisually-hidden\b/.test((await heading.getAttribute('class')) ?? '');
    // A clipped heading has no rendered text, so its text is read from the document.
    if (hidden) return String(await driver.executeScript('return arguments[0].textContent;', heading)).trim();
    if (await heading.isDisplayed()) return (await heading.getText()).trim();
  }
  return undefined;
}

/** Waits for the signed-in frame (showing `area` when given) and answers the shown area. */
export async function signedInAt(driver: WebDriver, area?: string): Promise<string> {
  await control(driver, 'main', 'Quorlen application workspace');
  return until(driver, `the ${area ?? 'first'} area`, async () => {
    const shown = await shownArea(driver);
    return (area === undefined || shown === area) && shown;
  });
}

export const signInScreen = (driver: WebDriver) => control(driver, 'heading', 'Welcome back');

/** Fills the sign-in form and submits it; what follows is the caller's to wait for. */
export async function signIn(driver: WebDriver, { username, password }: Credentials): Promise<void> {
  await type(driver, await control(driver, 'textbox', 'Username'), username);
  await type(driver, await control(driver, 'textbox', 'Password'), password);
  await click(driver, await control(driver, 'button', 'Continue'));
}

/** Registers a new account from the sign-in screen and waits for the signed-in frame. */
export async function register(driver: WebDriver, { username, password }: Credentials): Promise<void> {
  await signInScreen(driver);
  await click(driver, await control(driver, 'button', 'Register'));
  // Real keys: each field gets the focus the user's click or the page's own move gives it.
  await type(driver, await control(driver, 'textbox', 'Username'), username);
  await type(driver, await control(driver, 'textbox', 'Password'), password);
  await type(driver, await control(driver, 'textbox', 'Confirm password'), password);
  await click(driver, await control(driver, 'button', 'Create account'));
  await signedInAt(driver);
}

/** Opens an area from the title bar's tabs, as a user clicks it. */
export async function openArea(driver: WebDriver, area: string): Promise<void> {
  await click(driver, await control(driver, 'radio', area));
  await signedInAt(driver, area);
}
