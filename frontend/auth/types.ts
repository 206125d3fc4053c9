export interface AuthUser {
  createdAt: number;
  id: string;
  role: string;
  seedIssued: boolean;
  username: string;
}

export type AuthPhase = 'checking' | 'anonymous' | 'submitting' | 'authenticated';

export interface AuthSnapshot {
  phase: AuthPhase;
  user: AuthUser | null;
  error: string | null;
}

export type AuthMode = 'login' | 'register';

export interface DeviceSession {
  id: string;
  [field: string]: unknown;
}

/** The one way out of the page for everything about the session. */
export interface AuthGateway {
  currentUser(): Promise<AuthUser | null>;
  login(username: string, password: string): Promise<AuthUser>;
  register(username: string, password: string): Promise<AuthUser>;
  loginWithSeed(phrase: string): Promise<AuthUser>;
  issueSeed(): Promise<string>;
  changeUsername(currentUsername: string, newUsername: string, currentPassword: string): Promise<AuthUser>;
  changePassword(username: string, currentPassword: string, newPassword: string): Promise<void>;
  logout(): Promise<void>;
  presence(): Promise<void>;
  listSessions(): Promise<DeviceSession[]>;
  terminateSession(sessionId: string): Promise<void>;
}
