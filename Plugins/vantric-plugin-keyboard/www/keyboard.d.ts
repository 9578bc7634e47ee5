// halvane.plugins.Keyboard: the soft keyboard (vantric-plugin-keyboard).
// Merges into Halvane.KeyboardState of halvane.d.ts.
declare namespace Halvane {
  interface KeyboardState {
    /** Hides (true) or shows (false) the accessory bar; hidden from start-up. null changes nothing. */
    hideKeyboardAccessoryBar(hide: boolean | null): void;
    /** Holds the page at the top (true) or lets it scroll again (false). null changes nothing. */
    disableScroll(disable: boolean | null): void;
    /** Ends editing: the focused field loses focus in whatever frame, which closes the keyboard. */
    close(): void;
    /** Cannot open the keyboard; only logs. */
    show(): void;
  }
}

interface WindowEventMap {
  /** isVisible is already true when these fire. */
  'native.keyboardshow': Halvane.KeyboardEvent;
  'native.showkeyboard': Halvane.KeyboardEvent;
  'native.keyboardhide': Event;
  'native.hidekeyboard': Event;
}
