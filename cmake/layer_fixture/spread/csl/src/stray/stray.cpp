// Planted: a concern folder the concern floors give no level.
