import { describe, expect, it, vi } from 'vitest';
import { dialogText, MODERATION_FAILED, ModerationFlow, UNBAN_FAILED } from './moderation.svelte.ts';

const alice = { id: 'u1', username: 'alice' };
const bob = { id: 'u2', username: 'bob' };

describe('moderation in the view', () => {
  it('confirms a pending action, keeps every action disabled while it runs and closes on success', async () => {
    let finish!: () => void;
    const moderate = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const flow = new ModerationFlow(moderate);
    flow.request('ban', alice);
    expect(flow.pending).toEqual({ kind: 'ban', user: alice });
    const confirmed = flow.confirm();
    expect([flow.busy, flow.dialogBusy, flow.busyUserId]).toEqual([true, true, 'u1']);
    expect(flow.cancel()).toBe(false);
    flow.request('erase', bob);
    expect(flow.pending?.user).toEqual(alice);
    finish();
    await expect(confirmed).resolves.toBe(true);
    expect([flow.pending, flow.busy, flow.actionError]).toEqual([null, false, null]);
    expect(moderate).toHaveBeenCalledWith('u1', 'ban');
  });

  it.each([
    { failure: 'You cannot erase your own account.', text: 'You cannot erase your own account.' },
    { failure: new Error(''), text: MODERATION_FAILED },
    { failure: undefined, text: MODERATION_FAILED },
  ])('keeps the dialog open with "$text" when the action fails', async ({ failure, text }) => {
    const flow = new ModerationFlow(() => Promise.reject(failure));
    flow.request('erase', alice);
    await expect(flow.confirm()).resolves.toBe(false);
    expect(flow.pending?.kind).toBe('erase');
    expect(flow.actionError).toBe(text);
    expect(flow.busy).toBe(false);
    expect(flow.cancel()).toBe(true);
    expect([flow.pending, flow.actionError]).toEqual([null, null]);
  });

  it('does nothing on confirm without a pending action', async () => {
    const moderate = vi.fn(async () => undefined);
    await expect(new ModerationFlow(moderate).confirm()).resolves.toBe(false);
    expect(moderate).not.toHaveBeenCalled();
  });

  it.each([
    { failure: 'Administrator access is required.', text: 'Administrator access is required.' },
    { failure: null, text: UNBAN_FAILED },
  ])('shows a failed unban beside the table, naming the account ($text)', async ({ failure, text }) => {
    const flow = new ModerationFlow(() => Promise.reject(failure));
    await flow.unban(bob);
    expect(flow.pending).toBeNull();
    expect(flow.unbanFailure).toEqual({ username: 'bob', text });
    flow.request('ban', alice);
    expect(flow.unbanFailure).toBeNull();
  });

  it.each([
    { kind: 'ban', icon: '!', title: 'Ban account', confirm: 'Ban user', dangerous: false },
    { kind: 'reset-seed', icon: '↻', title: 'Reset sign-in seed', confirm: 'Reset seed', dangerous: false },
    { kind: 'erase', icon: '×', title: 'Erase account', confirm: 'Erase everything', dangerous: true },
  ] as const)('the "$kind" dialog names the account in its text', ({ kind, ...expected }) => {
    const text = dialogText(kind, '<b>mallory</b>');
    expect(text).toMatchObject(expected);
    expect(text.text).toContain('<b>mallory</b>');
    expect(text.warning !== null).toBe(kind === 'erase');
  });
});
