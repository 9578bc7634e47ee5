interface Navigator {
  /** One short haptic pulse (feedbackd), never a sound; 0 or [] does nothing. */
  vibrate(pattern: number | number[]): boolean;
}
