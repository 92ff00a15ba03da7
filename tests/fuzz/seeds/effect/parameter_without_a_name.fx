struct GlyphVertex
{};struct GlyphFragment{
};
GlyphFragment GlyphVertexShader(GlyphVertex:c)
{}f GlyphPixelShader(G){
}technique10 o{pass{SetVertexShader(CompileShader(vs_4_0, GlyphVertexShader()));SetPixelShader(CompileShader(ps_4_0,GlyphPixelShader())); }
}
