# The big page media: their own embedded tree (assets::findMedia, assets/media.h) that only qolu
# and qolu.exe link; each kind adds itself as a part:
#   qolu_embed(qolu_media_<kind> PART_OF qolu_media <name> <file> ...)
# The programs serve it through server::setAssetSource after the main tree.
qolu_embed(qolu_media LOOKUP findMedia)
