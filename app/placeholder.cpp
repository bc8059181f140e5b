namespace klb { void AppPlaceholder() {} }
