// The framework's page-global object; __KOVALA_INVOKE_KEY__ is replaced at start-up.
