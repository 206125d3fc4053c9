/** Where the client runs: inside the desktop shell or in a plain browser. */
export type Platform = 'desktop' | 'web';
