// The carousel's arrows: shown only where there is more to scroll to.

/** An arrow is available while the row is more than 2 pixels from that end. */
export function carousel_arrows(scrollLeft: number, clientWidth: number, scrollWidth: number): { previous: boolean; next: boolean } {
  return { previous: scrollLeft > 2, next: scrollWidth - clientWidth - scrollLeft > 2 };
}

export function carousel_step(clientWidth: number): number {
  return Math.max(220, 0.82 * clientWidth);
}
