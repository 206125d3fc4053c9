// Named steps of a desktop flow: each reports ok with its time, or FAIL with the stack, and
// the first failure ends the flow.
let failures = 0;

export async function step(name: string, body: () => Promise<void>): Promise<void> {
  const started = Date.now();
  try {
    await body();
    console.log(`ok   ${name} (${Date.now() - started} ms)`);
  } catch (failure) {
    failures += 1;
    console.log(`FAIL ${name}\n${failure instanceof Error ? failure.stack : String(failure)}`);
    throw failure;
  }
}

export const failedSteps = () => failures;
