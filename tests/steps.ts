// Named steps of a test flow (browser or desktop): each reports ok with its time, or FAIL with
// the stack. `step` ends the flow at its first failure; `check` counts the failure and lets the
// flow go on to its independent next case.
let failures = 0;

async function run(name: string, body: () => Promise<void>, rethrow: boolean): Promise<void> {
  const started = Date.now();
  try {
    await body();
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (failure) {
    failures += 1;
    console.log(`FAIL ${name}\n${failure instanceof Error ? failure.stack : String(failure)}`);
    if (rethrow) throw failure;
  }
}

export const step = (name: string, body: () => Promise<void>): Promise<void> => run(name, body, true);
export const check = (name: string, body: () => Promise<void>): Promise<void> => run(name, body, false);

export const failedSteps = () => failures;
