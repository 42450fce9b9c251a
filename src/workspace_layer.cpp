// Keeps the layer library non-empty while its folders fill up.
