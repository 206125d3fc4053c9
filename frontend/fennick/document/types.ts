// The two JSON documents of the knowledge editor. Documents are immutable in the page:
// every change makes a new document, so unchanged parts can be shared between versions.

export interface CanvasPlacement {
  readonly height: number;
  readonly objectId: string;
  readonly width: number;
  readonly x: number;
  readonly y: number;
  readonly fill?: string;
  readonly stroke?: string;
}

export interface CardElement {
  readonly fill: string;
  readonly height: number;
  readonly id: string;
  readonly radius: number;
  readonly stroke: string;
  readonly strokeWidth: number;
  readonly type: 'rectangle';
  readonly width: number;
  readonly x: number;
  readonly y: number;
  readonly parentObjectId?: string;
}

export type TextAlign = 'left' | 'center' | 'right';

export interface TextElement {
  readonly color: string;
  readonly fontSize: number;
  readonly height: number;
  readonly html: string;
  readonly id: string;
  readonly textAlign: TextAlign;
  readonly type: 'text';
  readonly width: number;
  readonly x: number;
  readonly y: number;
  readonly parentObjectId?: string;
  readonly parentElementId?: string;
  readonly leftBars?: 1 | 2;
}

export type MediaKind = 'audio' | 'gif' | 'image' | 'video';

export interface MediaElement {
  readonly height: number;
  readonly id: string;
  readonly kind: MediaKind;
  readonly mediaId: string;
  readonly mimeType: string;
  readonly name: string;
  readonly size: number;
  readonly type: 'media';
  readonly width: number;
  readonly x: number;
  readonly y: number;
  readonly parentObjectId?: string;
  readonly parentElementId?: string;
}

export interface Point {
  readonly x: number;
  readonly y: number;
}

export interface AnchorWord {
  readonly endOffset: number;
  readonly id: string;
  readonly startOffset: number;
  readonly text: string;
}

export interface TextRangeAnchor {
  readonly endOffset: number;
  readonly height: number;
  readonly quote: string;
  readonly startOffset: number;
  readonly words?: readonly AnchorWord[];
  readonly width: number;
  readonly x: number;
  readonly y: number;
}

export type AttachmentSide = 'bottom' | 'left' | 'right' | 'top';

export interface ArrowAttachment {
  readonly offset: number;
  readonly side: AttachmentSide;
  readonly elementId?: string;
  readonly objectId?: string;
  readonly point?: Point;
  readonly textRange?: TextRangeAnchor;
}

export type HeadMode = 'end' | 'both' | 'none';
export type LineStyle = 'solid' | 'dashed' | 'dotted';

export interface ArrowElement {
  readonly controlPoints: readonly Point[];
  readonly endX: number;
  readonly endY: number;
  readonly headMode: HeadMode;
  readonly height: number;
  readonly id: string;
  readonly startX: number;
  readonly startY: number;
  readonly stroke: string;
  readonly strokeWidth: number;
  readonly type: 'arrow';
  readonly lineStyle: LineStyle;
  readonly width: number;
  readonly x: number;
  readonly y: number;
  readonly parentObjectId?: string;
  readonly showTextOutline?: true;
  readonly startAttachment?: ArrowAttachment;
  readonly endAttachment?: ArrowAttachment;
}

export type CanvasElement = CardElement | TextElement | MediaElement | ArrowElement;

export interface CanvasDocument {
  readonly elements: readonly CanvasElement[];
  readonly placements: readonly CanvasPlacement[];
  readonly version: 1;
}

export interface RichTextEntry {
  readonly html: string;
  readonly id: string;
  readonly type: 'rich-text';
}

export type ObjectElement = RichTextEntry | CardElement;

export interface ObjectFrame {
  readonly height: number;
  readonly width: number;
}

export interface ObjectDocument {
  readonly elements: readonly ObjectElement[];
  readonly version: 1;
  readonly frame?: ObjectFrame;
}

/** The canvas is this many units wide and high; its origin is the top left corner. */
export const WORLD_WIDTH = 48_000;
export const WORLD_HEIGHT = 32_000;
/** A panel's content area starts this far below its top edge. */
export const PANEL_HEADER_HEIGHT = 48;

export const EMPTY_CANVAS_DOCUMENT: CanvasDocument = Object.freeze({
  elements: Object.freeze([]) as readonly CanvasElement[],
  placements: Object.freeze([]) as readonly CanvasPlacement[],
  version: 1,
});

export const EMPTY_OBJECT_DOCUMENT: ObjectDocument = Object.freeze({
  elements: Object.freeze([]) as readonly ObjectElement[],
  version: 1,
});
