uniform sampler2D ImageTexture;
uniform sampler2D NoiseTexture;

// Shader for creating a noise in ImageTexture.
void main()
{
	
	// Get NoiseValue from Noisetexture.
	vec4 Noise = texture2D(NoiseTexture, gl_TexCoord[0].st );
	vec2 fLookupCoord = gl_TexCoord[0].st + vec2( Noise.r * 0.065,-Noise.g * 0.025 );
	gl_FragColor = texture2D(ImageTexture,fLookupCoord );
}
