// The shared dictionary.
