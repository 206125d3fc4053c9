// Finding the page's controls the way a user (and a screen reader) names them, and acting on
// them with real input. WebDriver has no locator by role and accessible name: candidates come
// from XPath (label to control, aria-label, the element's own text) and are confirmed with
// the computed role and label that WebKit reports.
import { By, Key, type WebDriver, type WebElement } from 'selenium-webdriver';

export type Role = 'button' | 'textbox' | 'radio' | 'checkbox' | 'heading' | 'link' | 'main' | 'group' | 'tab';

/** A string as an XPath literal, quotes included. */
export function xpathLiteral(text: string): string {
  if (!text.includes("'")) return `'${text}'`;
  if (!text.includes('"')) return `"${text}"`;
  return `concat(${text
    .split("'")
    .map((part) => `'${part}'`)
    .join(`, "'", `)})`;
}

/** Elements that may carry the accessible name, whatever their role. */
function candidatesXPath(name: string): string {
  const n = xpathLiteral(name);
  const fields = 'self::input or self::textarea or self::select';
  return [
    `//*[@aria-label=${n}]`,
    `//*[@id=//label[normalize-space(.)=${n}]/@for]`,
    `//label[normalize-space(.)=${n}]//*[${fields}]`,
    `//*[@aria-labelledby=//*[normalize-space(.)=${n}]/@id]`,
    `//*[not(@aria-label)][self::button or self::a or self::h1 or self::h2 or self::h3 or self::h4 or self::summary][normalize-space(.)=${n}]`,
  ].join(' | ');
}

/**
 * Whether WebKit's computed label names the control. A field inside its label also gets the
 * placeholder appended to the name, so the name need only start with the label's text.
 */
export function namesMatch(computed: string, name: string): boolean {
  const text = computed.replace(/\s+/g, ' ').trim();
  return text === name || text.startsWith(`${name} `);
}

/** The shown controls with this role and name, now (possibly none). */
export async function findControls(driver: WebDriver, role: Role, name: string): Promise<WebElement[]> {
  const found: WebElement[] = [];
  for (const element of await driver.findElements(By.xpath(candidatesXPath(name)))) {
    try {
      if ((await element.getAriaRole()) !== role) continue;
      if (!namesMatch(await element.getAccessibleName(), name)) continue;
      // Radios and checkboxes are often drawn by their label while the input stays invisible.
      if (role !== 'radio' && role !== 'checkbox' && !(await element.isDisplayed())) continue;
      found.push(element);
    } catch {
      // The page replaced the element while it was being looked at.
    }
  }
  return found;
}

/** The one shown control with this role and name, waiting for it to appear. */
export async function control(driver: WebDriver, role: Role, name: string, ms = 30_000): Promise<WebElement> {
  let seen = 0;
  const element = await driver.wait(
    async () => {
      const found = await findControls(driver, role, name);
      seen = found.length;
      return found.length === 1 ? found[0] : undefined;
    },
    ms,
    `no single ${role} named "${name}" appeared`,
  );
  if (!element) throw new Error(`${seen} ${role} controls named "${name}"`);
  return element;
}

/**
 * Waits until no focus move is pending: the page moves focus in an animation frame after a
 * screen or mode switch, and keys typed before it lands go to the wrong field.
 */
export async function focusSettled(driver: WebDriver): Promise<void> {
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    let last = document.activeElement, calm = 0;
    const tick = () => requestAnimationFrame(() => {
      calm = document.activeElement === last ? calm + 1 : 0;
      last = document.activeElement;
      if (calm >= 3) done(); else tick();
    });
    tick();`);
}

/** Clicks for real: the element's own box, or the label that draws a hidden radio or box. */
export async function click(driver: WebDriver, element: WebElement): Promise<void> {
  const role = await element.getAriaRole();
  if ((role === 'radio' || role === 'checkbox') && !(await element.isDisplayed())) {
    const id = await element.getAttribute('id');
    if (!id) throw new Error(`the hidden ${role} has no id for a label to point at`);
    await driver.findElement(By.xpath(`//label[@for=${xpathLiteral(id)}]`)).click();
  } else {
    await element.click();
  }
  await focusSettled(driver);
}

/** Types into the field with real keys, replacing what it held. */
export async function type(driver: WebDriver, field: WebElement, text: string): Promise<void> {
  // A focus move still pending from the page's first render would take the keys elsewhere.
  await focusSettled(driver);
  if ((await field.getProperty('value')) !== '') await field.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  await field.sendKeys(text);
  if ((await field.getProperty('value')) !== text) throw new Error(`the field did not take "${text}"`);
}

/** Waits for a condition on the page, checked by the harness, and answers its value. */
export async function until<T>(
  driver: WebDriver,
  what: string,
  probe: () => Promise<T | undefined | null | false>,
  ms = 30_000,
): Promise<T> {
  return driver.wait(async () => {
    try {
      return (await probe()) || undefined;
    } catch {
      return undefined;
    }
  }, ms, `timed out waiting for ${what}`) as Promise<T>;
}

/** The text of the shown alert, waiting for one (an alert's name is not its text). */
export async function alertText(driver: WebDriver, ms = 30_000): Promise<string> {
  return until(
    driver,
    'an alert',
    async () => {
      for (const alert of await driver.findElements(By.css('[role=alert]')))
        if (await alert.isDisplayed()) return (await alert.getText()).trim();
      return undefined;
    },
    ms,
  );
}
