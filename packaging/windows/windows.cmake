# Windows packaging: filled in below.
