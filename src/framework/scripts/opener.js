// The link opener's namespace.
