// The updater's namespace.
