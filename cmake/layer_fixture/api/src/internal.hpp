// A private header of the client API.
