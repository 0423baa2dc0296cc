// The process-control namespace.
