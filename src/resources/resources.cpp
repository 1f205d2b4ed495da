// Anchor for the resource library; the data itself is compiled in by rcc.
