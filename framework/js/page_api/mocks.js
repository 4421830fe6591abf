  // Page code under test talks to a handler of its own instead of native code.
  members.mocks = {
    mockBridge(handler) {
      bridge.setMock(handler);
    },
    clearMocks() {
      bridge.setMock(null);
    },
  };
