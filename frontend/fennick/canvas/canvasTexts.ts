// The sentences the canvas editor announces when a change of its own cannot be made or saved.
export const CANVAS_TEXTS = {
  elementNotSaved: 'Canvas element could not be saved.',
  cardSize: 'Card size could not be saved.',
  textSize: 'Text block size could not be saved.',
  textChanges: 'Text changes could not be saved.',
  textNotCreated: 'Text could not be created.',
  textNotMatched: 'Text could not be matched to the card.',
  panelSize: 'Panel size could not be saved.',
  textAdded: 'Text added. Start typing.',
  textEditorOpened: 'Text editor opened.',
  elementDeleted: 'Element deleted.',
  placeFirst: 'Place the panel on the canvas before centering it.',
  selectFirst: 'Select a panel or canvas element before centering it.',
  readOnly: 'The canvas could not be loaded, so it cannot be changed. Open the workspace again to retry.',
} as const;
