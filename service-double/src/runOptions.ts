// The switches of the double as the run command starts it (`npm run double -- …`,
// `scripts/run.sh`): what to seed and whom to make administrator.
import type { DoubleState } from './state.ts';
import { grantSuperadmin } from './routes/admin.ts';
import { giveEveryNewAccountANode } from './routes/ownNodes.ts';
import { feedFromPublicPool } from './routes/publicPool.ts';
import { seedStrellDemo } from './routes/strell-posts.ts';

export interface RunOptions {
  /**
   * Seed two feed nodes with posts, so the feed shows something at once, and give every new
   * account a node of its own, as if its user had installed the host.
   */
  demo: boolean;
  /** Accounts that hold the role "superadmin", now or once they are registered. */
  superadmins: string[];
}

/** Reads the switches; a switch it does not know is an error, so a typo is not ignored. */
export function parseRunOptions(args: readonly string[], env: NodeJS.ProcessEnv = {}): RunOptions {
  const options: RunOptions = { demo: env.QUORLEN_DOUBLE_DEMO === '1', superadmins: [] };
  for (let i = 0; i < args.length; i += 1) {
    const arg = args[i]!;
    if (arg === '--demo') options.demo = true;
    else if (arg === '--superadmin' || arg.startsWith('--superadmin=')) {
      const name = arg === '--superadmin' ? args[++i] : arg.slice('--superadmin='.length);
      if (!name || name.startsWith('--')) throw new Error('--superadmin needs a user name.');
      options.superadmins.push(name.trim());
    } else throw new Error(`Unknown option ${arg}. Options: --demo, --superadmin NAME.`);
  }
  return options;
}

/**
 * Sets the double up as the run command serves it. Test doubles leave the pool out of the
 * feed, so their feed flows read only the nodes they name.
 */
export async function applyRunOptions(state: DoubleState, options: RunOptions): Promise<void> {
  for (const name of options.superadmins) grantSuperadmin(state, name);
  feedFromPublicPool(state);
  if (options.demo) {
    await seedStrellDemo(state);
    giveEveryNewAccountANode(state);
  }
}
