matrix m;
float4 VS(float4 p : POSITION) : SV_POSITION { float1 q = p.x; return mul(q, m); }
float4 PS() : SV_TARGET { return 1; }
technique10 T { pass { SetVertexShader(CompileShader(vs_4_0, VS())); SetPixelShader(CompileShader(ps_4_0, PS())); } }
