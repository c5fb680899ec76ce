// The utility layer's families live one to a file beside this one.
